<?xml version="1.0" encoding="UTF-8"?>
<!-- The user messages of the basket pages (MsgToUser: a text key in Name or a
     ready text in Value; Image tells success or problem; a Subject goes with
     the key's text, before it with SubjectFirst). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="MsgToUser">
    <p role="status">
      <xsl:attribute name="class">
        <xsl:text>form-message</xsl:text>
        <xsl:if test="@Image = 'problem_symbol' or @Image = 'icon_attention'"> error</xsl:if>
        <xsl:if test="@Image = 'success_mark'"> success</xsl:if>
      </xsl:attribute>
      <xsl:choose>
        <xsl:when test="@Name">
          <!-- A key whose text the post could not read comes with its subject apart. -->
          <xsl:if test="@Subject and @SubjectFirst = '1'"><xsl:value-of select="concat(@Subject, ' ')"/></xsl:if>
          <xsl:call-template name="text"><xsl:with-param name="key" select="string(@Name)"/></xsl:call-template>
          <xsl:if test="@Subject and not(@SubjectFirst = '1')"><xsl:value-of select="concat(' ', @Subject)"/></xsl:if>
        </xsl:when>
        <xsl:otherwise><xsl:value-of select="@Value"/></xsl:otherwise>
      </xsl:choose>
    </p>
  </xsl:template>
</xsl:stylesheet>
