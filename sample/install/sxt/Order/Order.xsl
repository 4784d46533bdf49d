<?xml version="1.0" encoding="UTF-8"?>
<!--
  Pieces the order pages share, over the user pages' frame:
  - "order-fields": the 25 order form fields as hidden inputs, with ShopID
    and ServiceState, so every step posts the whole form on;
  - "order-summary": the order data and both addresses, read only;
  - "order-positions": the basket's rows of the data set ShopList;
  - "pdf-note": where a PDF the page made can be found.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">
  <?xqel-texts ~PDFWritten?>
  <xsl:include href="../UserPages/UserPages.xsl"/>
  <xsl:include href="../QEL3WebShopV1/ordercode.xsl"/>

  <xsl:variable name="orderFields" select="concat(
    '|usrAddressLine1|shpBillingCustomerNo|shpBillingCompanyName|shpBillingContactPerson',
    '|shpBillingAddressLine1|shpBillingAddressLine2|shpBillingAddressLine3|shpBillingAddressLine4',
    '|shpBillingAddressLine5|shpBillingCountry|shpDeliveryCompanyName|shpDeliveryContactPerson',
    '|shpDeliveryAddressLine1|shpDeliveryAddressLine2|shpDeliveryAddressLine3|shpDeliveryAddressLine4',
    '|shpDeliveryAddressLine5|shpDeliveryCountry|orderType|shpSendOrderAs|CurrentDate|originator|remarks',
    '|reqDelDate|ordernumber|')"/>

  <!-- The answer's units by name: an answer may carry a name twice (the
       sending page echoes its request's delivery country after the order's
       fields), and a form posts each field once, the order's value. -->
  <xsl:key name="order-unit" match="/xQEL:Document/xQEL:ApplicationParameter/*" use="name()"/>

  <xsl:template name="order-fields">
    <xsl:param name="except" select="''"/>
    <input type="hidden" name="ShopID" value="{$app/ShopID/@Value}"/>
    <input type="hidden" name="ServiceState" value="{$app/ServiceState/@Value}"/>
    <xsl:for-each select="$app/*[contains($orderFields, concat('|', name(), '|'))]
                          [not(contains($except, concat('|', name(), '|')))]
                          [generate-id() = generate-id(key('order-unit', name())[1])]">
      <input type="hidden" name="{name()}" value="{@Value}"/>
    </xsl:for-each>
  </xsl:template>

  <xsl:template name="value">
    <xsl:param name="name"/>
    <xsl:value-of select="$app/*[name() = $name]/@Value"/>
  </xsl:template>

  <xsl:template name="summary-row">
    <xsl:param name="key"/>
    <xsl:param name="name"/>
    <xsl:variable name="v" select="string($app/*[name() = $name]/@Value)"/>
    <xsl:if test="$v != '' or $key != ''">
      <tr>
        <th scope="row"><xsl:if test="$key != ''"><xsl:call-template name="text"><xsl:with-param name="key" select="$key"/></xsl:call-template></xsl:if></th>
        <td><xsl:value-of select="$v"/></td>
      </tr>
    </xsl:if>
  </xsl:template>

  <xsl:template name="address-summary">
    <xsl:param name="prefix"/>
    <xsl:param name="key"/>
    <section class="order-box">
      <h2><xsl:call-template name="text"><xsl:with-param name="key" select="$key"/></xsl:call-template></h2>
      <div class="table-wrap">
        <table class="order-data">
          <xsl:if test="$prefix = 'shpBilling'">
            <xsl:call-template name="summary-row">
              <xsl:with-param name="key" select="'~CustomerNo'"/>
              <xsl:with-param name="name" select="'shpBillingCustomerNo'"/>
            </xsl:call-template>
          </xsl:if>
          <xsl:call-template name="summary-row">
            <xsl:with-param name="key" select="'~company'"/>
            <xsl:with-param name="name" select="concat($prefix, 'CompanyName')"/>
          </xsl:call-template>
          <xsl:call-template name="summary-row">
            <xsl:with-param name="key" select="'~ContactPerson'"/>
            <xsl:with-param name="name" select="concat($prefix, 'ContactPerson')"/>
          </xsl:call-template>
          <xsl:call-template name="summary-row">
            <xsl:with-param name="key" select="'~Address'"/>
            <xsl:with-param name="name" select="concat($prefix, 'AddressLine1')"/>
          </xsl:call-template>
          <xsl:for-each select="$app/*[starts-with(name(), concat($prefix, 'AddressLine'))][position() &gt; 1][@Value != '']">
            <tr><th scope="row"></th><td><xsl:value-of select="@Value"/></td></tr>
          </xsl:for-each>
          <xsl:call-template name="summary-row">
            <xsl:with-param name="key" select="'~country'"/>
            <xsl:with-param name="name" select="concat($prefix, 'Country')"/>
          </xsl:call-template>
        </table>
      </div>
    </section>
  </xsl:template>

  <xsl:template name="order-summary">
    <div class="order-boxes">
      <section class="order-box">
        <h2><xsl:call-template name="text"><xsl:with-param name="key" select="'~additionalData'"/></xsl:call-template></h2>
        <div class="table-wrap">
          <table class="order-data">
            <xsl:call-template name="summary-row">
              <xsl:with-param name="key" select="'~dateOfOrder'"/>
              <xsl:with-param name="name" select="'CurrentDate'"/>
            </xsl:call-template>
            <xsl:call-template name="summary-row">
              <xsl:with-param name="key" select="'~originator'"/>
              <xsl:with-param name="name" select="'originator'"/>
            </xsl:call-template>
            <xsl:call-template name="summary-row">
              <xsl:with-param name="key" select="'~remarks'"/>
              <xsl:with-param name="name" select="'remarks'"/>
            </xsl:call-template>
            <xsl:call-template name="summary-row">
              <xsl:with-param name="key" select="'~reqDelDate'"/>
              <xsl:with-param name="name" select="'reqDelDate'"/>
            </xsl:call-template>
            <xsl:call-template name="summary-row">
              <xsl:with-param name="key" select="'~ordernumber'"/>
              <xsl:with-param name="name" select="'ordernumber'"/>
            </xsl:call-template>
          </table>
        </div>
      </section>
      <xsl:call-template name="address-summary">
        <xsl:with-param name="prefix" select="'shpBilling'"/>
        <xsl:with-param name="key" select="'~BillingAddress'"/>
      </xsl:call-template>
      <xsl:call-template name="address-summary">
        <xsl:with-param name="prefix" select="'shpDelivery'"/>
        <xsl:with-param name="key" select="'~DeliveryAddress'"/>
      </xsl:call-template>
    </div>
  </xsl:template>

  <xsl:template name="order-positions">
    <xsl:variable name="rows" select="$app/xQELDataset[@Name = 'ShopList']/DATAPACKET/ROWDATA/ROW"/>
    <xsl:variable name="prices" select="$app/WithPrices/@Value = 'X'"/>
    <div class="table-wrap">
      <table class="grid order-positions">
        <thead>
          <tr>
            <th scope="col"><xsl:call-template name="text"><xsl:with-param name="key" select="'~GridTeileNr'"/></xsl:call-template></th>
            <th scope="col"><xsl:call-template name="text"><xsl:with-param name="key" select="'~Shop_Quantitiy'"/></xsl:call-template></th>
            <th scope="col"><xsl:call-template name="text"><xsl:with-param name="key" select="'~Shop_Unit'"/></xsl:call-template></th>
            <th scope="col"><xsl:call-template name="text"><xsl:with-param name="key" select="'~MyIdentifier'"/></xsl:call-template></th>
            <th scope="col"><xsl:call-template name="text"><xsl:with-param name="key" select="'~Shop_Designation'"/></xsl:call-template></th>
            <xsl:if test="$prices">
              <th scope="col" class="num"><xsl:call-template name="text"><xsl:with-param name="key" select="'~Shop_YourPriceUnit'"/></xsl:call-template></th>
              <th scope="col" class="num"><xsl:call-template name="text"><xsl:with-param name="key" select="'~Shop_Total'"/></xsl:call-template></th>
            </xsl:if>
          </tr>
        </thead>
        <tbody>
          <xsl:for-each select="$rows">
            <tr>
              <td class="partno"><xsl:call-template name="cell-label"><xsl:with-param name="key" select="'~GridTeileNr'"/></xsl:call-template><xsl:value-of select="@PARTNO"/></td>
              <td class="num"><xsl:call-template name="cell-label"><xsl:with-param name="key" select="'~Shop_Quantitiy'"/></xsl:call-template><xsl:value-of select="@QUANTITY"/></td>
              <td><xsl:call-template name="cell-label"><xsl:with-param name="key" select="'~Shop_Unit'"/></xsl:call-template><xsl:value-of select="@QUANTITYUNIT"/></td>
              <td><xsl:call-template name="cell-label"><xsl:with-param name="key" select="'~MyIdentifier'"/></xsl:call-template><xsl:value-of select="@CUSTNO"/></td>
              <td class="order-designation">
                <xsl:call-template name="order-code"/>
                <xsl:if test="@DESIGNATION != ''"><br/><xsl:value-of select="@DESIGNATION"/></xsl:if>
                <!-- A position without a price says why, in the reader's words. -->
                <xsl:if test="@POSITIONPROBLEM != ''"><br/><strong class="order-incomplete"><xsl:value-of select="@POSITIONPROBLEM"/></strong></xsl:if>
              </td>
              <xsl:if test="$prices">
                <td class="num"><xsl:call-template name="cell-label"><xsl:with-param name="key" select="'~Shop_YourPriceUnit'"/></xsl:call-template><xsl:value-of select="@PRICEPERUNITUSER"/></td>
                <td class="num"><xsl:call-template name="cell-label"><xsl:with-param name="key" select="'~Shop_Total'"/></xsl:call-template><xsl:value-of select="@PRICETOTALUSER"/></td>
              </xsl:if>
            </tr>
          </xsl:for-each>
        </tbody>
        <xsl:if test="$prices">
          <tfoot>
            <tr>
              <th scope="row" colspan="6" class="order-total-label"><xsl:call-template name="text"><xsl:with-param name="key" select="'~Shop_Total'"/></xsl:call-template></th>
              <td class="num order-total">
                <xsl:variable name="total" select="string($app/PriceUserTotalTotal/@Value)"/>
                <xsl:value-of select="$total"/>
                <!-- The unit follows an amount, whatever marks it is written
                     with, not "on request" (the page says which). -->
                <xsl:if test="$total != '' and normalize-space($app/PriceUnitTotal/@Value) != ''">
                  <xsl:value-of select="concat(' ', $app/PriceUnitTotal/@Value)"/>
                </xsl:if>
              </td>
            </tr>
          </tfoot>
        </xsl:if>
      </table>
    </div>
  </xsl:template>

  <xsl:template name="pdf-note">
    <xsl:if test="$app/PDF/@Value != ''">
      <p class="form-message success" role="status">
        <xsl:call-template name="text"><xsl:with-param name="key" select="'~PDFWritten'"/></xsl:call-template><xsl:text> </xsl:text>
        <span class="pdf-name"><xsl:value-of select="$app/PDF/@Value"/></span>
      </p>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
